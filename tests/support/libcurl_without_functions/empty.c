/* A shared library named like libcurl that has none of its functions. */
int libcurl_without_functions;
