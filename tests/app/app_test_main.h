// The window's tests are one program. Each test file registers its test
// object under its own name with ZP_APP_TEST (in place of QTEST_MAIN), and
// the program runs the object named by its first argument, alone in its
// process, as its own program would:
//   app_tests window_test [Qt Test options...]
// CTest starts one process per test file. Without a name the program lists
// the names.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QTest>

namespace zp::test {

using AppTestRun = int (*)(int argc, char** argv);

// Adds a test file's run under `name`; true, for a static initialiser.
bool RegisterAppTest(const char* name, AppTestRun run);

// The run of a test object in an application of kind `App` (QApplication
// for QTEST_MAIN, QCoreApplication for QTEST_GUILESS_MAIN), at 96 dpi.
template <typename App, typename TestObject>
int RunAppTest(int argc, char** argv) {
  App app(argc, argv);
  app.setAttribute(Qt::AA_Use96Dpi, true);
  TestObject test;
  return QTest::qExec(&test, argc, argv);
}

}  // namespace zp::test

#define ZP_APP_TEST_CONCAT2(a, b) a##b
#define ZP_APP_TEST_CONCAT(a, b) ZP_APP_TEST_CONCAT2(a, b)
// Registers `run` (a function of argc and argv) as the test file `name`.
#define ZP_APP_TEST_RUN(name, run)                                                       \
  static const bool ZP_APP_TEST_CONCAT(zpAppTestRegistered, __LINE__) [[maybe_unused]] = \
      zp::test::RegisterAppTest(name, run)
// The test object of the test file `name` in a QApplication (QTEST_MAIN).
#define ZP_APP_TEST(name, TestObject) \
  ZP_APP_TEST_RUN(name, (&zp::test::RunAppTest<QApplication, TestObject>))
// The same in a QCoreApplication (QTEST_GUILESS_MAIN).
#define ZP_APP_TEST_GUILESS(name, TestObject) \
  ZP_APP_TEST_RUN(name, (&zp::test::RunAppTest<QCoreApplication, TestObject>))
