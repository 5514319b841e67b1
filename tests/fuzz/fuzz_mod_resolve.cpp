// Mod plan resolution: up to four manifests and a selection file resolved
// for one game, held to a small reference of the resolution rules written
// from them (which packages take part, what each requires and conflicts
// with, the version requirements and order, cycles and the dependency
// order): the plan gives exactly the reference's messages of those kinds,
// in order, is refused when there are any, and an accepted plan lists the
// reference's packages in its order. A refused plan holds its errors and
// nothing else; an accepted one has its id (the digest of its canonical
// text) and no errors; resolving again gives the same plan.
// Input: the state.toml text, then each manifest.toml, each part after a
// line "----".
#include "tests/fuzz/fuzz_common.h"

#include "mods/mod_catalog.h"
#include "mods/mod_plan_text.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

namespace {

using namespace PSXBrenmarkV4;

const std::string kGame = "SLUS-00001";
const std::string kExe(64, 'e'), kDisc(64, 'd');

std::vector<std::string> parts(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    const size_t cut = text.find("\n----\n", at);
    out.push_back(text.substr(at, cut == std::string::npos ? std::string::npos : cut - at));
    if (cut == std::string::npos || out.size() == 5) return out;
    at = cut + 6;
  }
}

// ---- the reference ----------------------------------------------------------

bool starts(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }
bool digit(char c) { return c >= '0' && c <= '9'; }

struct Semver {
  int64_t n[3] = {0, 0, 0};
  std::string pre;
  bool ok = false;
};

// Three "."-separated runs of digits, each within 64 bits, one "." after
// the third allowed; the prerelease is what follows the first "-".
Semver parse_semver(const std::string& text) {
  Semver v;
  const size_t dash = text.find('-');
  if (dash != std::string::npos) v.pre = text.substr(dash + 1);
  const std::string core = text.substr(0, dash);
  size_t i = 0;
  for (int f = 0; f < 3; ++f) {
    if (f > 0 && (i >= core.size() || core[i++] != '.')) return v;
    if (i >= core.size() || !digit(core[i])) return v;
    for (; i < core.size() && digit(core[i]); ++i) {
      const int d = core[i] - '0';
      if (v.n[f] > (INT64_MAX - d) / 10) return v;
      v.n[f] = v.n[f] * 10 + d;
    }
  }
  if (i < core.size() && core[i] == '.') ++i;
  v.ok = i == core.size();
  return v;
}

int sign_of(int c) { return (c > 0) - (c < 0); }

int compare_semver(const std::string& a, const std::string& b) {
  const Semver x = parse_semver(a), y = parse_semver(b);
  if (!x.ok || !y.ok) return sign_of(a.compare(b));
  for (int f = 0; f < 3; ++f) {
    if (x.n[f] != y.n[f]) return x.n[f] < y.n[f] ? -1 : 1;
  }
  if (x.pre.empty() != y.pre.empty()) return x.pre.empty() ? 1 : -1;
  return sign_of(x.pre.compare(y.pre));
}

bool satisfies(const std::string& version, const std::string& req) {
  if (req.empty() || req == "*") return true;
  if (starts(req, ">=")) return compare_semver(version, req.substr(2)) >= 0;
  if (starts(req, "<=")) return compare_semver(version, req.substr(2)) <= 0;
  if (starts(req, ">")) return compare_semver(version, req.substr(1)) > 0;
  if (starts(req, "<")) return compare_semver(version, req.substr(1)) < 0;
  if (starts(req, "^")) {
    const Semver v = parse_semver(version), r = parse_semver(req.substr(1));
    return v.ok && r.ok && v.n[0] == r.n[0] && compare_semver(version, req.substr(1)) >= 0;
  }
  return version == req;
}

// The pinned version, else the greatest (of equals, the first in text order).
const ModPackage* selected(const std::map<std::string, ModPackage>& versions, const std::string& pin) {
  if (!pin.empty()) {
    const auto it = versions.find(pin);
    return it == versions.end() ? nullptr : &it->second;
  }
  const ModPackage* best = nullptr;
  const std::string* best_version = nullptr;
  for (const auto& [version, package] : versions) {
    if (!best || compare_semver(version, *best_version) > 0) best = &package, best_version = &version;
  }
  return best;
}

bool feature_on(const ModFeature& f, const ModSelection& s) {
  if (f.legacy) return s.enabled;
  const auto it = s.features.find(f.id);
  return it != s.features.end() && it->second.enabled_set ? it->second.enabled : f.default_enabled;
}

bool targets_game(const ModPackage& p) {
  for (const ModTarget& t : p.targets) {
    if ((t.game_id == "*" || t.game_id == kGame) && (t.exe_sha256.empty() || t.exe_sha256 == kExe) &&
        (t.disc_sha256.empty() || t.disc_sha256 == kDisc)) {
      return true;
    }
  }
  return false;
}

struct Expected {
  std::vector<std::string> messages;  // of the kinds the reference knows
  std::vector<std::string> order;     // the dependency order of the packages taking part
};

Expected reference(const ModPackageManager& mods) {
  Expected out;
  static const ModSelection kNone;
  std::map<std::string, const ModPackage*> active;
  for (const auto& [id, versions] : mods.packages) {
    const auto stored = mods.selections.find(id);
    const ModSelection& s = stored == mods.selections.end() ? kNone : stored->second;
    const ModPackage* p = selected(versions, s.version);
    if (!p) {
      if (stored != mods.selections.end()) out.messages.push_back("selected package/version is not installed: " + id);
      continue;
    }
    bool on = false;
    for (const ModFeature& f : p->features) on = on || feature_on(f, s);
    if (!on) continue;
    if (targets_game(*p)) active[id] = p;
    else out.messages.push_back("package does not target this game/image: " + id);
  }
  for (const auto& [id, p] : active) {
    for (const ModRequirement& d : p->dependencies) {
      const auto it = active.find(d.id);
      if (it == active.end()) out.messages.push_back(id + " requires enabled package " + d.id);
      else if (!satisfies(it->second->version, d.version)) out.messages.push_back(id + " requires " + d.id + " " + d.version);
    }
    for (const std::string& other : p->conflicts) {
      if (active.count(other)) out.messages.push_back(id + " conflicts with " + other);
    }
  }
  std::map<std::string, int> state;  // 1 in progress, 2 done
  const std::function<void(const std::string&)> visit = [&](const std::string& id) {
    int& st = state[id];
    if (st == 2) return;
    if (st == 1) {
      out.messages.push_back("dependency cycle includes " + id);
      return;
    }
    st = 1;
    std::set<std::string> deps;
    for (const ModRequirement& d : active.at(id)->dependencies) {
      if (active.count(d.id)) deps.insert(d.id);
    }
    for (const std::string& d : deps) visit(d);
    state[id] = 2;
    out.order.push_back(id);
  };
  for (const auto& entry : active) visit(entry.first);
  return out;
}

// A message of a kind the reference knows: the fixed openings, or a package
// id (no blank, "/" or ":" in one) followed by " requires " or
// " conflicts with ". A constraint's "P/feature: ..." and a resolver's
// "P: ..." are other kinds.
bool known_kind(const std::string& e) {
  for (const char* fixed : {"selected package/version is not installed: ", "package does not target this game/image: ",
                            "dependency cycle includes "}) {
    if (starts(e, fixed)) return true;
  }
  const size_t blank = e.find(' ');
  if (blank == std::string::npos || blank == 0 || e.find_first_of("/:") < blank) return false;
  const std::string rest = e.substr(blank);
  return starts(rest, " requires ") || starts(rest, " conflicts with ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string root = fuzz::fresh_dir("mod_resolve");
  const std::vector<std::string> texts = parts(std::string(reinterpret_cast<const char*>(data), size));
  ModPackageManager mods(root);
  for (size_t i = 1; i < texts.size(); ++i) {
    const std::string path = root + "/manifest.toml";
    fuzz::write_file(path, texts[i]);
    ModPackage p;
    std::string error;
    if (!ModPackageManager::read_manifest(path, p, &error)) continue;
    p.origin = ModPackageOrigin::installed;
    p.directory = root + "/pkg";  // a folder of its own, with no files
    mods.packages[p.id][p.version] = p;
  }
  fuzz::write_file(root + "/state.toml", texts[0]);
  std::string error;
  if (!mods.load_state(&error)) mods.selections.clear();

  const ModResolution plan = mods.resolve(kGame, kExe, kDisc);
  const Expected want = reference(mods);
  std::vector<std::string> known;
  for (const std::string& e : plan.errors) {
    if (known_kind(e)) known.push_back(e);
  }
  FUZZ_CHECK(known == want.messages, "the eligibility, dependency, conflict and cycle messages are the rules'");
  if (!want.messages.empty()) FUZZ_CHECK(!plan.ok, "a plan breaking those rules is refused");
  if (!plan.ok) {
    FUZZ_CHECK(!plan.errors.empty(), "a refused plan says why");
    FUZZ_CHECK(plan.packages.empty() && plan.writes.empty() && plan.overlays.empty() && plan.plugins.empty() &&
                   plan.resources.empty() && plan.derived_discs.empty() && plan.plan_id.empty(),
               "a refused plan holds nothing of a plan");
  } else {
    FUZZ_CHECK(plan.errors.empty() && plan.diagnostics.empty(), "an accepted plan has no errors");
    FUZZ_CHECK(plan.plan_id.size() == 64, "an accepted plan has its id");
    FUZZ_CHECK(plan.derived_discs.size() <= 1, "one derived disc at most");
    std::vector<std::string> order;
    for (const ModPackage& p : plan.packages) order.push_back(p.id);
    FUZZ_CHECK(order == want.order, "an accepted plan's packages in the rules' dependency order");
  }
  const ModResolution again = mods.resolve(kGame, kExe, kDisc);
  FUZZ_CHECK(again.ok == plan.ok && again.errors == plan.errors && again.plan_id == plan.plan_id,
             "resolving again gives the same plan");
  if (plan.ok) {
    FUZZ_CHECK(canonical_plan_text(plan, mods.selections, kDisc) == canonical_plan_text(again, mods.selections, kDisc),
               "the same canonical text");
  }
  return 0;
}
