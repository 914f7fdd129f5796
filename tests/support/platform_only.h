#pragma once
// Tests whose subject is POSIX itself (signals, process groups, sessions, /proc) are
// compiled only there. Elsewhere the same name stands as a skipped test that says why, so
// that a run on Windows shows what it left out:
//
//     #ifndef _WIN32
//     TEST(Suite, Name) { ... }
//     #else
//     TAVRINO_POSIX_ONLY_TEST(Suite, Name, "needs POSIX process groups")  // _F for a fixture
//     #endif
#include <gtest/gtest.h>

#define TAVRINO_POSIX_ONLY_TEST(suite, name, reason) \
    TEST(suite, name) { GTEST_SKIP() << reason; }

// The same for a test of a fixture (TEST_F).
#define TAVRINO_POSIX_ONLY_TEST_F(fixture, name, reason) \
    TEST_F(fixture, name) { GTEST_SKIP() << reason; }
