# Tests sign their releases with the build folder's throwaway key ("" when a real key is built in).
target_compile_definitions(tarq_test_support PUBLIC TARQ_RELEASE_TEST_KEY="${TARQ_RELEASE_TEST_KEY}")
