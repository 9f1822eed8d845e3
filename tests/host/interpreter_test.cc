/*
 * Checks that the interpreter comes from an environment list, with a fixed default, and that a
 * command line becomes its arguments.
 */
#include "host/posix/interpreter.h"

#include <gtest/gtest.h>

TEST(Interpreter, ComspecIsFoundExactlyAndOnlyThen) {
  // The exact name wins over an earlier lower-case one, and the first of two COMSPEC entries
  // counts.
  const char* withEntry[] = {"PATH=/bin", "comspec=/bin/lower", "COMSPEC=/bin/dash", "COMSPEC=/x",
                             nullptr};
  EXPECT_EQ("/bin/dash", InterpreterOf(withEntry));
  const char* lowerOnly[] = {"comspec=/bin/lower", "COMSPECX=/no", "XCOMSPEC=/no", nullptr};
  EXPECT_EQ("/bin/sh", InterpreterOf(lowerOnly));
  // An entry set to nothing still counts as found, so /bin/sh does not replace it.
  const char* empty[] = {"COMSPEC=", nullptr};
  EXPECT_EQ("", InterpreterOf(empty));
  // The command stays one argument, its space and semicolon left for the shell.
  EXPECT_EQ((std::vector<std::string>{"/bin/sh", "-c", "MY BBS;x"}),
            InterpreterArguments("/bin/sh", "MY BBS;x"));
}
