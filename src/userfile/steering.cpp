#include "userfile/steering.h"

#include <algorithm>
#include <utility>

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

// One account or group that may steer the path, and the first reason why.
struct Steerer {
  long id;
  bool group;
  std::string why;
};

constexpr unsigned readRight = 4, writeRight = 2, searchRight = 1;

// Every account with the group's rights has `rights` to the file, as its
// mode and access control list show: the file gives them to that group, or
// to every account, and lists no account with fewer (it could be a member).
// An owner without them could give them to itself.
bool everyMemberMay(const FileStamp& stamp, const ListedWriters& listed, long group, unsigned rights) {
  const auto gives = [&](unsigned given) { return (given & rights) == rights; };
  for (const auto& entry : listed.accountRights)
    if (!gives(entry.second)) return false;
  const unsigned owning = listed.listed ? listed.owningGroupRights : (stamp.mode >> 3) & 7;
  if (group == stamp.group && gives(owning)) return true;
  for (const auto& [listedGroup, given] : listed.groupRights)
    if (listedGroup == group && gives(given)) return true;
  // A member also in a group that the file holds back is held back.
  if (!gives(stamp.mode & 7) || !gives(owning)) return false;
  return std::all_of(listed.groupRights.begin(), listed.groupRights.end(),
                     [&](const auto& entry) { return gives(entry.second); });
}

// Several steer: each must have been able to change the names in the
// directory at the end and use the file there as the run will (append to a
// log, read a user file) itself, whichever of them led the path there: a
// name moved there by one of them is then no file the others could not use.
Steered severalSteer(const SteeringPath& path, const std::vector<Steerer>& steerers) {
  std::string whys, because;
  for (std::size_t i = 0; i < steerers.size(); ++i) {
    whys += (i == 0 ? "" : i == 1 ? ", but " : ", and ") + steerers[i].why;
    because += (i == 0 ? "" : ", and ") + steerers[i].why;
  }
  const auto refuse = [&](const std::string& why) { return Steered{-1, "", whys + (why.empty() ? "" : ", and " + why)}; };
  if (!path.way) return refuse("");
  const std::vector<PathStep>& steps = path.way->steps();
  const auto directory = std::find_if(steps.begin(), steps.end(), [](const PathStep& step) { return step.lastDirectory; });
  if (directory == steps.end()) return refuse("");
  const PathStep* const end = steps.back().stamp.regular ? &steps.back() : nullptr;
  const std::string& place = directory->path;
  const std::string use = path.endWritten ? "write " : "read ";
  for (const Steerer& s : steerers) {
    if (s.group) {
      const std::string group = "the group " + groupName(s.id);
      if (!everyMemberMay(directory->stamp, directory->listed, s.id, writeRight | searchRight))
        return refuse("nothing shows that every account of " + group + " could change the files of " + place);
      if (end && !everyMemberMay(end->stamp, end->listed, s.id, path.endWritten ? writeRight : readRight))
        return refuse("nothing shows that every account of " + group + " could " + use + end->path);
    } else if (!path.way->mayChangeNames(s.id)) {
      return refuse(accountName(s.id) + " could not change the files of " + place + " itself");
    } else if (end && !path.way->mayUseEnd(s.id, path.endWritten)) {
      return refuse(accountName(s.id) + " could not " + use + end->path + " itself");
    }
  }
  // The owner's rights, or, where root owns it, those of the one account among them.
  long account = directory->stamp.owner;
  if (account == rootAccount || account < 0) {
    const auto accounts = std::count_if(steerers.begin(), steerers.end(), [](const Steerer& s) { return !s.group; });
    if (accounts != 1)
      return refuse("root owns " + place + ": no one account's rights stand for all of theirs");
    account = std::find_if(steerers.begin(), steerers.end(), [](const Steerer& s) { return !s.group; })->id;
  }
  Steered steered{account, because, "", -1};
  for (const Steerer& s : steerers)
    if (s.group && s.id == directory->stamp.group) steered.sharedWith = s.id;
  return steered;
}

}  // namespace

Steered whoSteers(const SteeringPath& path) {
  std::vector<Steerer> steerers;
  const auto steeredBy = [&](long id, bool group, const std::string& why) {
    // Root's group is root's, as root is.
    if (id == rootAccount) return;
    for (const Steerer& s : steerers)
      if (s.id == id && s.group == group) return;
    steerers.push_back({id, group, why});
  };
  const auto refuse = [](const std::string& why) { return Steered{-1, "", why, -1}; };
  for (const Steering& s : path.steps) {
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
    steeredBy(stamp.owner, false, s.what + " belongs to " + accountName(stamp.owner));
    // Every account with a group's rights may write what the group may.
    const bool owningGroupWrites = s.listed.listed ? s.listed.owningGroup : (mode & writableByGroup) != 0;
    if (owningGroupWrites)
      steeredBy(stamp.group, true, s.what + " can be written by the group " + groupName(stamp.group));
    for (const long group : s.listed.groups)
      steeredBy(group, true, s.what + " can be written by the group " + groupName(group) + " (access control list)");
    for (const long account : s.listed.accounts)
      steeredBy(account, false, s.what + " can be written by " + accountName(account) + " (access control list)");
  }
  if (steerers.empty()) return {};
  if (steerers.size() == 1 && !steerers.front().group) return {steerers.front().id, steerers.front().why, "", -1};
  return severalSteer(path, steerers);
}

SteeringPath steeringOf(const WalkedPath& file, const std::string& what, const std::string& controlPath) {
  std::vector<Steering> steering;
  WalkedPath control;
  std::string why;
  if (!controlPath.empty() && !control.walk(controlPath, true, why)) {
    steering.push_back({"the way to the control file " + controlPath, {}, false, {}, "cannot be walked (" + why + ")"});
  }
  addSteps(control, "the control file " + controlPath, steering);
  addSteps(file, what, steering);
  return {std::move(steering), &file, !what.empty()};
}

}  // namespace zeltran
