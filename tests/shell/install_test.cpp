/*
 * Installs the built tree into a temporary prefix and drives the result through the shell, as a
 * user of the installed commands would. The sample tool writes an image, the editor changes its
 * message in batch mode and the report tool reads the change back, so these steps depend on their
 * order. The manual pages come last because they need man on the machine.
 */
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

// cmake --install into a fresh prefix gives commands that run on their own
// and manual pages (compressed, as Debian keeps them) that man renders.
TEST(Install, FreshPrefixHasWorkingCommandsAndTheManualPage) {
  TempDir prefix;
  CommandResult install = runCommand("cmake --install " + shellQuote(TARVEX6_BINARY_DIR) + " --prefix " +
                                     shellQuote(prefix.path()) + " 2>&1");
  ASSERT_EQ(install.status, 0) << install.output;

  const std::string bin = prefix.path() + "/bin/";
  CommandResult version = runCommand(shellQuote(bin + "tarvex6") + " --version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, "TARVEX6 2.04.01 (02/14)\n");
  CommandResult help = runCommand(shellQuote(bin + "tarvex6") + " --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("Syntax: TARVEX6"), std::string::npos);
  EXPECT_EQ(runCommand(shellQuote(bin + "tarvex6-lzh") + " --help >/dev/null").status, 0);
  EXPECT_EQ(runCommand(shellQuote(bin + "tarvex6-modules") + " --help >/dev/null").status, 0);

  TempDir work;
  ASSERT_EQ(runCommand(shellQuote(bin + "tarvex6-sample") + " " + shellQuote(work.path())).status, 0);
  // The cd lets the bare name SAMPLE.BIN resolve in the work directory, and with /dev/null as
  // input a prompt would meet end of file instead of holding up the test.
  CommandResult batch = runCommand("cd " + shellQuote(work.path()) + " && " + shellQuote(bin + "tarvex6") +
                                   " SAMPLE.BIN -m \"Installed\" </dev/null");
  EXPECT_EQ(batch.status, 0) << batch.output;
  CommandResult report = runCommand(shellQuote(bin + "tarvex6-report") + " " + shellQuote(work.file("SAMPLE.BIN")));
  EXPECT_EQ(report.status, 0) << report.output;
  // The newlines at both ends make this match a whole line, so "Installed2" would fail.
  EXPECT_NE(report.output.find("\n  BIOS Message: Installed\n"), std::string::npos) << report.output;

  const std::string page = prefix.path() + "/share/man/man1/tarvex6.1.gz";
  // Tested before the search for man, so a missing main page fails even where nothing can be
  // rendered.
  ASSERT_EQ(runCommand("test -f " + shellQuote(page)).status, 0);
  // The skip returns from the test here, so the companion checks in the loop below don't run
  // either.
  if (runCommand("command -v man >/dev/null").status != 0) GTEST_SKIP() << "man is not installed";
  CommandResult man = runCommand("MANWIDTH=80 man -l " + shellQuote(page) + " 2>&1");
  EXPECT_EQ(man.status, 0) << man.output;
  for (const char* text : {"tarvex6 - full-screen editor", "BACKUP.BIN", "EXIT STATUS", "--version",
                           "tarvex6-modules list IMAGE", "tarvex6-report IMAGE.BIN"})
    EXPECT_NE(man.output.find(text), std::string::npos) << text;
  // Every page the SEE ALSO names is installed, and each companion has one.
  for (const char* tool : {"tarvex6-modules", "tarvex6-report", "tarvex6-apply", "tarvex6-lzh", "tarvex6-sample"}) {
    SCOPED_TRACE(tool);
    EXPECT_NE(man.output.find(std::string(tool) + "(1)"), std::string::npos);
    const std::string companion = prefix.path() + "/share/man/man1/" + tool + ".1.gz";
    const CommandResult page = runCommand("MANWIDTH=80 man -l " + shellQuote(companion) + " 2>&1");
    EXPECT_EQ(page.status, 0) << page.output;
    // The trailing space means a mention as "tarvex6-lzh(1)" alone doesn't count.
    EXPECT_NE(page.output.find(std::string(tool) + " "), std::string::npos) << page.output;
    EXPECT_NE(page.output.find("--version"), std::string::npos);
    EXPECT_EQ(runCommand(shellQuote(bin + tool) + " --version >/dev/null").status, 0);
  }
}

}  // namespace
