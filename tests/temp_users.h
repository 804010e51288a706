// Real users and a group of theirs, made for one test and removed after it:
// the BBS users who share a data directory. Only root can make them; a test
// that needs them is skipped otherwise.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "child_process.h"

class TemporaryUsers {
 public:
  struct User {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;  // the user's own group
  };

  // A group and `count` users in it, each also in a group of its own, so
  // that only a set-group-ID directory gives their files the shared group.
  // The names carry this process's number: no real user has them.
  explicit TemporaryUsers(int count) {
    if (geteuid() != 0) {
      why_ = "only root can make the users this test needs";
      return;
    }
    const std::string stem = "qnt" + std::to_string(getpid());
    group_name_ = stem + "s";
    if (!Tool("groupadd " + group_name_)) return;
    made_group_ = true;
    for (int i = 0; i < count; ++i) {
      User u;
      u.name = stem + static_cast<char>('a' + i);
      if (!Tool("useradd --no-create-home --user-group --shell /usr/sbin/nologin --groups " + group_name_ + " " +
                u.name))
        return;
      names_.push_back(u.name);
      const struct passwd* pw = getpwnam(u.name.c_str());
      if (!pw) {
        why_ = u.name + " is not found after useradd";
        return;
      }
      u.uid = pw->pw_uid;
      u.gid = pw->pw_gid;
      users_.push_back(u);
    }
    const struct group* gr = getgrnam(group_name_.c_str());
    if (!gr) {
      why_ = group_name_ + " is not found after groupadd";
      return;
    }
    group_ = gr->gr_gid;
    ok_ = true;
  }
  ~TemporaryUsers() {
    for (const std::string& n : names_) Tool("userdel " + n);
    if (made_group_) Tool("groupdel " + group_name_);
  }
  TemporaryUsers(const TemporaryUsers&) = delete;
  TemporaryUsers& operator=(const TemporaryUsers&) = delete;

  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }
  gid_t group() const { return group_; }
  const User& user(int i) const { return users_.at(static_cast<std::size_t>(i)); }
  // The groups a process of user `i` is in, as a login gives them.
  std::vector<gid_t> groups(int i) const { return {user(i).gid, group_}; }

 private:
  // Runs one of the shadow tools; another one holding the password files'
  // lock for a moment is waited for, within a bound.
  bool Tool(const std::string& command) {
    std::string out;
    for (int attempt = 0; attempt < 50; ++attempt) {
      const int code = RunShell(command, &out);
      if (code == 0) return true;
      if (out.find("lock") == std::string::npos) break;
      usleep(100 * 1000);
    }
    why_ = command + ": " + out;
    return false;
  }

  bool ok_ = false;
  bool made_group_ = false;
  std::string why_;
  std::string group_name_;
  gid_t group_ = 0;
  std::vector<std::string> names_;
  std::vector<User> users_;
};
