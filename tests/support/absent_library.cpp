// A library the test module below needs, left out of the folder it is loaded from: what
// GTK is to the desktop module on a machine that does not have it installed.
extern "C" __attribute__((visibility("default"))) int tavrino_test_absent_library() { return 1; }
