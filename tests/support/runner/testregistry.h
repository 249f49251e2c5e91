// Force-included into every test source that shares a subsystem's test
// executable. QTEST_MAIN, QTEST_GUILESS_MAIN and QTEST_APPLESS_MAIN all expand
// through QTEST_MAIN_WRAPPER; redefined here, each of them registers the
// file's test class under the file's name instead of defining main(). The
// shared main (testmain.cpp) runs the unit named by its first argument, with
// the same application object the original macro would have created.
#pragma once

#include <QtTest/qtest.h>

namespace zarvo_test {

using UnitMain = int (*)(int argc, char* argv[]);

// Records a test file's entry point under the file's base name ("tst_x").
struct Registration {
    Registration(const char* sourceFile, UnitMain unitMain);
};

} // namespace zarvo_test

// Files may be compiled together (unity builds), so the names the macro
// defines carry a number of their own.
#define ZARVO_TEST_JOIN2(a, b) a##b
#define ZARVO_TEST_JOIN(a, b) ZARVO_TEST_JOIN2(a, b)

#undef QTEST_MAIN_WRAPPER
#define QTEST_MAIN_WRAPPER(TestObject, ...) ZARVO_TEST_UNIT(TestObject, __COUNTER__, __VA_ARGS__)
#define ZARVO_TEST_UNIT(TestObject, id, ...)                                                                 \
    static int ZARVO_TEST_JOIN(zarvoTestUnitMain, id)(int argc, char* argv[]) {                              \
        TESTLIB_SELFCOVERAGE_START(#TestObject)                                                              \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                                   \
        __VA_ARGS__                                                                                          \
        TestObject tc;                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }                                                                                                        \
    static const ::zarvo_test::Registration ZARVO_TEST_JOIN(zarvoTestRegistration, id)(                       \
        __FILE__, ZARVO_TEST_JOIN(zarvoTestUnitMain, id));
