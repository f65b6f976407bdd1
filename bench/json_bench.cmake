# The JSON benchmark measures beside two reference parsers; both are used here only, never in the product.
find_package(simdjson REQUIRED)
find_package(nlohmann_json REQUIRED)
target_link_libraries(json_bench PRIVATE simdjson::simdjson nlohmann_json::nlohmann_json)
