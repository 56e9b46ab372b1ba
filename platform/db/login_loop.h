// The login of a server that may ask for a password: one loop for every driver that has one.
#pragma once

#include <functional>
#include <string>

namespace varno {

// What one try at connecting came to.
enum class TLoginState { kConnected, kNeedsPassword, kRefused };

struct TLoginReply {
  TLoginState State = TLoginState::kRefused;
  std::string Message;  // the driver's reason, when not connected
};

// One try: password is null on the first, which goes without one (the driver may find one
// where its tools keep it); then the user and password of the prompt. On the first try the
// driver may set user to the one the server was asked for, which the prompt then shows.
using TLoginTry = std::function<TLoginReply(std::string& user, const std::string* password)>;

// Tries to connect until connected. While the server asks for a password, asks PromptLogin for
// database, three times at most; an empty answer is asked again, a password the server refused
// is not (asking again would not make it right). Throws EDatabaseError, context in front: the
// driver's message, or "the server asks for a password and none was given (without a terminal
// to ask on: KEPT)" after a cancel, no prompt, or three empty answers, where kept says where
// the driver's tools keep a password for runs without a person. No message holds the
// password, which is wiped after each try.
// While one lives, a password a server took after a prompt is tried again, before any prompt,
// by the next logins to the same database: the other connections of a run (its jobs) log in
// as the person did once, as pg_dump -j does. Held in memory only, wiped when the last ends.
class TLoginSharing {
 public:
  TLoginSharing();
  ~TLoginSharing();
  TLoginSharing(const TLoginSharing&) = delete;
  TLoginSharing& operator=(const TLoginSharing&) = delete;
};

void LoginLoop(const std::string& database, std::string user, const std::string& context,
               const std::string& kept, const TLoginTry& connect);

}  // namespace varno
