#include "userfile/steering.h"

namespace zeltran {

namespace {

constexpr unsigned writableByOthers = 0002;
constexpr unsigned writableByGroup = 0020;
constexpr unsigned sticky = 01000;

void addSteps(const WalkedPath& way, const std::string& endName, std::vector<Steering>& steering) {
  for (const PathStep& step : way.steps()) {
    if (endName.empty() && !step.stamp.directory && !step.stamp.symbolicLink) continue;
    const std::string what = step.stamp.directory      ? "the directory " + step.path
                             : step.stamp.symbolicLink ? "the link " + step.path
                                                       : endName;
    steering.push_back({what, step.stamp, step.lastDirectory, step.listed,
                        step.listed.unreadable ? "has an access control list that cannot be read" : ""});
  }
}

}  // namespace

Steered whoSteers(const std::vector<Steering>& steering) {
  Steered access;
  // One more account that may steer the path: the first is taken, a second refuses.
  const auto steeredBy = [&](long account, const std::string& why) {
    if (account == rootAccount || account == access.account) return true;
    if (access.account >= 0) {
      access = {-1, "", access.because + ", but " + why};
      return false;
    }
    access.account = account;
    access.because = why;
    return true;
  };
  const auto refuse = [&](const std::string& why) {
    access = {-1, "", why};
    return access;
  };
  for (const Steering& s : steering) {
    const FileStamp& stamp = s.stamp;
    if (!s.unseen.empty()) return refuse(s.what + " " + s.unseen);
    if (stamp.owner < 0) continue;  // a file system without owners
    // A link cannot be changed, only replaced: by the writers of its
    // directory, or by its owner where a sticky bit lets only owners do that.
    const unsigned mode = stamp.symbolicLink ? 0 : stamp.mode;
    if (mode & writableByOthers) {
      // Only their owners move names in a sticky directory on the way.
      if (!(stamp.directory && (mode & sticky) && !s.newNamesHere))
        return refuse(s.what + " can be written by every account");
    }
    if (!steeredBy(stamp.owner, s.what + " belongs to " + accountName(stamp.owner))) return access;
    // Every account with a group's rights may write what the group may.
    const auto groupWrites = [&](long group, const std::string& how) {
      const std::string written = s.what + " can be written by the group " + groupName(group) + how;
      const auto members = groupMembers(group);
      if (!members) {
        refuse(written);
        return false;
      }
      std::vector<long> others;
      for (const long member : *members)
        if (member != rootAccount) others.push_back(member);
      if (others.size() > 1) {
        refuse(written + ", which " + accountName(others[0]) + " and " + accountName(others[1]) + " are in");
        return false;
      }
      return others.empty() || steeredBy(others[0], written + ", which " + accountName(others[0]) + " is in");
    };
    const bool owningGroupWrites = s.listed.listed ? s.listed.owningGroup : (mode & writableByGroup) != 0;
    if (owningGroupWrites && !groupWrites(stamp.group, "")) return access;
    for (const long group : s.listed.groups)
      if (!groupWrites(group, " (access control list)")) return access;
    for (const long account : s.listed.accounts)
      if (!steeredBy(account, s.what + " can be written by " + accountName(account) + " (access control list)"))
        return access;
  }
  return access;
}

std::vector<Steering> steeringOf(const WalkedPath& file, const std::string& what, const std::string& controlPath) {
  std::vector<Steering> steering;
  WalkedPath control;
  std::string why;
  if (!controlPath.empty() && !control.walk(controlPath, true, why)) {
    steering.push_back({"the way to the control file " + controlPath, {}, false, {}, "cannot be walked (" + why + ")"});
  }
  addSteps(control, "the control file " + controlPath, steering);
  addSteps(file, what, steering);
  return steering;
}

}  // namespace zeltran
