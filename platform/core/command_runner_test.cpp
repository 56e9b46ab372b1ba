#include "platform/core/command_runner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "testing/temp_dir.h"

namespace varno {
namespace {

using testing::ReadFile;
using testing::TempDir;

TEST(CommandRunner, PassesWordsAndEnvironmentAsTheyAreAndTellsEachFailure) {
  TempDir dir;
  std::vector<std::string> failures;
  {
    TCommandRunner runner(2, [&](const std::string& m) { failures.push_back(m); });
    // The words reach the program untouched: no shell reads them.
    runner.Start({{"sh", "-c", "printf '%s|%s' \"$1\" \"$VALUE\" > \"$2\"", "sh",
                   "; rm -rf x $(touch pwned)", dir.File("words")},
                  {"VALUE=`touch pwned2`"},
                  "first"});
    runner.Start({{"sh", "-c", "exit 3"}, {}, "second"});
    runner.Start({{"sh", "-c", "kill -9 $$"}, {}, "third"});
    // SIGPIPE is the default again in the command, though the caller may ignore it.
    runner.Start({{"sh", "-c", "yes | head -c 1 > /dev/null"}, {}, "fourth"});
    runner.WaitAll();
    EXPECT_EQ(runner.Running(), 0u);
  }
  EXPECT_EQ(ReadFile(dir.File("words")), "; rm -rf x $(touch pwned)|`touch pwned2`");
  EXPECT_FALSE(std::filesystem::exists("pwned"));
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0], "second: command 'sh' exited with status 3");
  EXPECT_EQ(failures[1], "third: command 'sh' was ended by signal 9 (Killed)");
}

// A command that fails at once is told after one started before it that fails later.
TEST(CommandRunner, FailuresAreToldInTheOrderTheCommandsStarted) {
  std::vector<std::string> failures;
  TCommandRunner runner(3, [&](const std::string& m) { failures.push_back(m); });
  runner.Start({{"sh", "-c", "sleep 0.3; exit 1"}, {}, "a"});
  runner.Start({{"sh", "-c", "exit 2"}, {}, "b"});
  runner.Start({{"true"}, {}, "c"});
  // At the limit: the next start reaps one, and b's end is found first.
  runner.Start({{"true"}, {}, "d"});
  runner.WaitAll();
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0], "a: command 'sh' exited with status 1");
  EXPECT_EQ(failures[1], "b: command 'sh' exited with status 2");
}

TEST(CommandRunner, NeverRunsMoreThanTheLimit) {
  TempDir dir;
  const std::string log = dir.File("log");
  TCommandRunner runner(2, nullptr);
  // Each command counts the others running beside it through a lock file per command.
  const std::string script =
      "mkdir -p \"$1.d\"; touch \"$1.d/$2\"; sleep 0.05; ls \"$1.d\" | wc -l >> \"$1.count\"; "
      "rm \"$1.d/$2\"";
  for (int i = 0; i < 6; ++i) {
    runner.Start({{"sh", "-c", script, "sh", log, std::to_string(i)}, {}, "x"});
  }
  runner.WaitAll();
  const std::string counts = ReadFile(log + ".count");
  EXPECT_EQ(counts.find_first_not_of("12\n"), std::string::npos) << counts;
}

TEST(CommandRunner, AProgramThatCannotStartIsAnError) {
  TCommandRunner runner(1, nullptr);
  try {
    runner.Start({{"varno-no-such-program"}, {}, "out/1.txt"});
    FAIL();
  } catch (const EVarnoError& e) {
    EXPECT_EQ(std::string(e.what()),
              "out/1.txt: cannot run the command 'varno-no-such-program': No such file or "
              "directory");
  }
  EXPECT_EQ(runner.Running(), 0u);
}

TEST(CommandRunner, AFailureThatThrowsLeavesTheOthersWaitedFor) {
  TCommandRunner runner(1, [](const std::string& m) { throw EVarnoError(m); });
  runner.Start({{"false"}, {}, "a"});
  EXPECT_THROW(runner.Start({{"true"}, {}, "b"}), EVarnoError);
  EXPECT_EQ(runner.Running(), 0u);
  runner.Start({{"true"}, {}, "c"});
  runner.WaitAll();
}

}  // namespace
}  // namespace varno
