#pragma once
// QTEST_MAIN for the widget tests that use the database, with the Firebird client shut down
// once the test object and the application are gone (see fb::shutdownEngine): the sanitizer
// build's leak scan then runs in a process whose only threads are ours.
#include <QApplication>
#include <QTest>
#include <cstdio>
#include <cstdlib>

#include "firebird/Embedded.h"

#define KALDEO_QTEST_MAIN(TestObject)                                  \
  int main(int argc, char* argv[]) {                                   \
    QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>(); \
    int rc = 0;                                                        \
    {                                                                  \
      QTEST_MAIN_SETUP()                                               \
      TestObject tc;                                                   \
      QTEST_SET_MAIN_SOURCE_PATH                                       \
      rc = QTest::qExec(&tc, argc, argv);                              \
    }                                                                  \
    /* an attach left waiting for a frozen server: not waited for */   \
    if (!fb::shutdownEngine()) {                                       \
      std::fflush(nullptr);                                            \
      std::_Exit(rc);                                                  \
    }                                                                  \
    return rc;                                                         \
  }
