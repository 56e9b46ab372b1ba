// The login loop's sharing of a typed password among a run's connections. The loop over a
// real server's answers is in the driver conformance tests.
#include "platform/db/login_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/core/login.h"

namespace varno {
namespace {

class LoginSharingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLoginPrompt([this](const std::string&, std::string& user, std::string& password) {
      ++prompts_;
      user = "ann";
      password = "secret";
      return true;
    });
  }
  void TearDown() override { SetLoginPrompt(nullptr); }

  // A server that wants ann's password "secret".
  void Connect(const std::string& database) {
    LoginLoop(database, "", "", "", [&](std::string& user, const std::string* password) {
      TLoginReply reply;
      reply.State = !password                                ? TLoginState::kNeedsPassword
                    : user == "ann" && *password == "secret" ? TLoginState::kConnected
                                                             : TLoginState::kRefused;
      return reply;
    });
  }

  int prompts_ = 0;
};

TEST_F(LoginSharingTest, TheJobsOfARunLogInAsTheRunDid) {
  {
    TLoginSharing run;
    Connect("sales");
    EXPECT_EQ(prompts_, 1);
    std::vector<std::thread> jobs;
    for (int i = 0; i < 4; ++i) jobs.emplace_back([&] { Connect("sales"); });
    for (std::thread& job : jobs) job.join();
    EXPECT_EQ(prompts_, 1);
    Connect("other");  // another database asks for its own
    EXPECT_EQ(prompts_, 2);
  }
  // Without a run that shares, and after it, every login asks.
  Connect("sales");
  EXPECT_EQ(prompts_, 3);
}

}  // namespace
}  // namespace varno
