// A module that cannot be loaded where the library it needs is not installed.
extern "C" int tavrino_test_absent_library();

extern "C" __attribute__((visibility("default"))) int tavrino_test_needs_absent_library() {
    return tavrino_test_absent_library();
}
