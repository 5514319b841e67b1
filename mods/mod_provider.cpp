// The launcher's provider table over the one mod runtime: reading slots copy
// catalog and selection data into the caller's records; mutating slots run
// one edit, then re-plan into the pending plan so that its diagnostics show
// at once (nothing is made active or saved before a commit).
#include "mods/mod_provider.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "mods/mod_runtime.h"
#include "mods/mod_runtime_state.h"

namespace fs = std::filesystem;

namespace PSXBrenmarkV4 {
namespace {

// The launcher's records are a fixed C interface.
static_assert(sizeof(BrenmarkLauncherCModProvider) == 30 * sizeof(void*));
// These offsets count pointer-sized slots and must agree with the positions in kProvider below,
// which is filled by position: file_extension is entry 22, commit_netplay 24 and load_failure_get
// 29, the last.
static_assert(offsetof(BrenmarkLauncherCModProvider, file_extension) == 22 * sizeof(void*));
static_assert(offsetof(BrenmarkLauncherCModProvider, commit_netplay) == 24 * sizeof(void*));
static_assert(offsetof(BrenmarkLauncherCModProvider, load_failure_get) == 29 * sizeof(void*));
static_assert(sizeof(BrenmarkLauncherCModAuthorLink) == 320);
static_assert(offsetof(BrenmarkLauncherCModPackage, author_links) == 352);
// The links start at 352 and take 320 bytes each, so the count at 2912 follows exactly eight of
// them.
static_assert(offsetof(BrenmarkLauncherCModPackage, author_link_count) == 2912);
static_assert(offsetof(BrenmarkLauncherCModPackage, diagnostic) == 3876);
static_assert(sizeof(BrenmarkLauncherCModPackage) == 4148);
static_assert(sizeof(BrenmarkLauncherCModVersion) == 40);
static_assert(offsetof(BrenmarkLauncherCModOption, kind) == 1088);
static_assert(offsetof(BrenmarkLauncherCModOption, min) == 1096);
static_assert(sizeof(BrenmarkLauncherCModOption) == 1128);
static_assert(sizeof(BrenmarkLauncherCModChoice) == 256);
static_assert(offsetof(BrenmarkLauncherCModFeature, author_links) == 576);
static_assert(offsetof(BrenmarkLauncherCModFeature, diagnostic) == 4132);
static_assert(offsetof(BrenmarkLauncherCModFeature, enabled) == 4388);
static_assert(sizeof(BrenmarkLauncherCModFeature) == 4412);
static_assert(offsetof(BrenmarkLauncherCModDiagnostic, resource) == 4);
static_assert(sizeof(BrenmarkLauncherCModDiagnostic) == 900);
static_assert(offsetof(BrenmarkLauncherCModResource, required) == 2272);
static_assert(sizeof(BrenmarkLauncherCModResource) == 2344);

// N comes from the destination array, so the limit follows the record's own field size. Longer
// text is cut to N - 1 bytes and the terminator is always written: a char[8] receives "abcdefghij"
// as "abcdefg".
template <size_t N>
void copy_text(char (&out)[N], const std::string& text) {
  const size_t n = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// Clears flags and counters that a filler sets only in some cases, so a record reused by the
// launcher carries nothing over from an earlier call. Suitable only for plain C records.
template <typename Record>
void zero(Record* record) {
  std::memset(record, 0, sizeof *record);
}

RuntimeMods& rt() { return mod_runtime(); }
ModPackageManager& manager() { return rt().manager; }

// Null means either a null id or a package with no selected version; the slots answer both with 0.
const ModPackage* selected(const char* package_id) {
  return package_id ? manager().selected_package(package_id) : nullptr;
}

// Stops at the array's capacity and returns the number copied, not the number in the manifest, so
// the launcher's loop stays within the array.
template <size_t N>
int copy_links(BrenmarkLauncherCModAuthorLink (&out)[N], const std::vector<ModAuthorLink>& links) {
  int count = 0;
  for (const ModAuthorLink& link : links) {
    if (count == static_cast<int>(N)) break;
    copy_text(out[count].name, link.name);
    copy_text(out[count].url, link.url);
    ++count;
  }
  return count;
}

// One enabled feature is enough for the package to count as on, which also keeps the version in
// use from being offered for removal.
bool any_feature_on(const ModPackage& p) {
  for (const ModFeature& f : p.features) {
    if (manager().feature_enabled(p.id, f.id)) return true;
  }
  return false;
}

// The index-th element of list that passes keep, or null.
template <typename T, typename Keep>
const T* nth(const std::vector<T>& list, int index, Keep keep) {
  if (index < 0) return nullptr;
  for (const T& item : list) {
    // The decrement is reached only for items that keep accepts, so index counts matches, not
    // positions: index 1 over features a, b, a with a filter on a gives the third item. The
    // pointer leads into list and is good only while the list is unchanged.
    if (keep(item) && index-- == 0) return &item;
  }
  return nullptr;
}

// Shared by the package-level and feature-level slots, which differ in how they look up the value
// and the disabled state.
void fill_option(BrenmarkLauncherCModOption* out, const ModOption& o, const std::string& value, bool disabled) {
  zero(out);
  copy_text(out->id, o.id);
  copy_text(out->label, o.label);
  copy_text(out->description, o.description);
  copy_text(out->group, o.group);
  copy_text(out->value, value);
  copy_text(out->default_value, o.default_value);
  // The enum's number is passed straight through, so ModOption's type values must keep matching
  // the kinds the launcher expects.
  out->kind = static_cast<int>(o.type);
  out->min = o.min;
  out->max = o.max;
  out->step = o.step;
  out->choice_count = static_cast<int>(o.choices.size());
  out->disabled = disabled ? 1 : 0;
}

// Accepts a null option, so callers can hand over a failed lookup without testing it first.
int fill_choice(BrenmarkLauncherCModChoice* out, const ModOption* o, int index) {
  if (!out || !o || index < 0 || index >= static_cast<int>(o->choices.size())) return 0;
  zero(out);
  copy_text(out->value, o->choices[index].value);
  copy_text(out->label, o->choices[index].label);
  return 1;
}

// A selected package's features in catalog order: (package, feature).
struct FeatureAt {
  const ModPackage* package = nullptr;
  const ModFeature* feature = nullptr;
};

// Maps one running index onto (package, feature) by subtracting the feature count of every package
// passed. With packages of 2 and 3 features, index 3 skips the first, leaving 1, and gives the
// second package's feature 1. An index past the end gives an empty result.
FeatureAt feature_at(int index) {
  if (index < 0) return {};
  for (const auto& [id, versions] : manager().packages) {
    const ModPackage* p = manager().selected_package(id);
    // provider_feature_count skips packages without a selected version in the same way; the two
    // must agree or the launcher's indexes would shift.
    if (!p) continue;
    if (index < static_cast<int>(p->features.size())) return {p, &p->features[index]};
    index -= static_cast<int>(p->features.size());
  }
  return {};
}

// A diagnostic names two sides and either may match, so one conflict shows up under both features.
bool involves(const ModResolution::Diagnostic& d, const std::string& package, const std::string& feature) {
  return (d.package == package && d.feature == feature) ||
         (d.other_package == package && d.other_feature == feature);
}

// The end of every mutating slot.
int finish(bool ok) {
  // Its argument is the edit itself, already carried out when the body starts, so the plan below
  // is resolved from the changed selection. On failure the pending plan stays as it was and
  // last_error keeps what the edit put there.
  RuntimeMods& r = rt();
  if (!ok) return 0;
  // With no source disc known there is nothing to resolve against, so the pending plan becomes
  // empty.
  r.pending = r.source_disc.empty() ? ModResolution()
                                    : r.manager.resolve(r.game_id, r.exe_sha256, r.disc_sha256);
  // Returning 1 means that the edit was accepted, not that the new plan is free of conflicts;
  // those are read from the pending diagnostics.
  r.last_error.clear();
  return 1;
}

// Counts every id in the catalog, including one with no selected version, for which
// provider_package_get returns 0.
int provider_package_count(void*) { return static_cast<int>(manager().packages.size()); }

int provider_package_get(void*, int index, BrenmarkLauncherCModPackage* out) {
  if (!out || index < 0 || index >= static_cast<int>(manager().packages.size())) return 0;
  auto it = manager().packages.begin();
  std::advance(it, index);
  const ModPackage* p = manager().selected_package(it->first);
  if (!p) return 0;
  zero(out);
  copy_text(out->id, p->id);
  copy_text(out->version, p->version);
  copy_text(out->name, p->name);
  copy_text(out->author, p->author);
  out->author_link_count = copy_links(out->author_links, p->author_links);
  copy_text(out->description, p->description);
  copy_text(out->license, p->license);
  copy_text(out->source_name, p->source_name);
  copy_text(out->source_url, p->source_url);
  out->enabled = any_feature_on(*p) ? 1 : 0;
  out->option_count = static_cast<int>(p->options.size());
  // Removal is offered only for installed packages with every feature off.
  out->removable = !out->enabled && p->origin == ModPackageOrigin::installed ? 1 : 0;
  return 1;
}

// Package-level reading: the selection's package values, else the default.
std::string package_value(const ModPackage& p, const ModOption& o) {
  // Looks up with find, so that reading an option does not create a selection entry for a package
  // that has none.
  const auto sel = manager().selections.find(p.id);
  if (sel != manager().selections.end()) {
    const auto v = sel->second.values.find(o.id);
    if (v != sel->second.values.end()) return v->second;
  }
  return o.default_value;
}

// Both feature and id must match, because two features of a package may use the same option id.
const ModOption* option_of(const ModPackage& p, const std::string& feature, const std::string& id) {
  for (const ModOption& o : p.options) {
    if (o.feature == feature && o.id == id) return &o;
  }
  return nullptr;
}

int provider_option_get(void*, const char* package_id, int index, BrenmarkLauncherCModOption* out) {
  const ModPackage* p = selected(package_id);
  if (!p || !out) return 0;
  const ModOption* o = nth(p->options, index, [](const ModOption&) { return true; });
  if (!o) return 0;
  // disabled_by names another option of the same feature; this one is shown disabled while that
  // one reads exactly "true". An unknown name disables nothing.
  const ModOption* by = o->disabled_by.empty() ? nullptr : option_of(*p, o->feature, o->disabled_by);
  fill_option(out, *o, package_value(*p, *o), by && package_value(*p, *by) == "true");
  return 1;
}

int provider_choice_get(void*, const char* package_id, const char* option_id, int index,
                        BrenmarkLauncherCModChoice* out) {
  const ModPackage* p = selected(package_id);
  if (!p || !option_id) return 0;
  // With no feature id to go by, the first option with this id wins; provider_feature_choice_get
  // tells features apart.
  const ModOption* o = nth(p->options, 0, [&](const ModOption& x) { return x.id == option_id; });
  return fill_choice(out, o, index);
}

int provider_version_count(void*, const char* package_id) {
  if (!package_id) return 0;
  const auto it = manager().packages.find(package_id);
  return it == manager().packages.end() ? 0 : static_cast<int>(it->second.size());
}

int provider_version_get(void*, const char* package_id, int index, BrenmarkLauncherCModVersion* out) {
  // provider_version_count gives 0 for a null or unknown id, so the index test refuses those as
  // well and the find below is certain to succeed.
  if (!out || index < 0 || index >= provider_version_count(nullptr, package_id)) return 0;
  const ModPackageVersions& versions = manager().packages.find(package_id)->second;
  auto it = versions.begin();
  std::advance(it, index);
  const ModPackage* in_use = manager().selected_package(package_id);
  // Compares addresses, so it relies on selected_package returning the catalog's own element, not
  // a copy.
  const bool is_selected = in_use == &it->second;
  zero(out);
  copy_text(out->version, it->first);
  out->selected = is_selected ? 1 : 0;
  // The selected version can be removed too, as long as none of its features is on.
  out->removable =
      it->second.origin == ModPackageOrigin::installed && !(is_selected && any_feature_on(it->second)) ? 1 : 0;
  return 1;
}

int provider_install(void*, const char* archive_path) {
  if (!archive_path) return 0;
  RuntimeMods& r = rt();
  std::string id, version;
  // Each step runs only if the one before it succeeded. install_archive fills in the id and
  // version that select_version then needs, and all three report into last_error.
  const bool ok = r.manager.install_archive(archive_path, &id, &version, &r.last_error) &&
                  r.manager.scan(&r.last_error) && r.manager.select_version(id, version, &r.last_error);
  return finish(ok);
}

int provider_remove(void*, const char* package_id, const char* version) {
  if (!package_id || !version) return 0;
  return finish(manager().remove_version(package_id, version, &rt().last_error));
}

int provider_enable(void*, const char* package_id, int on) {
  if (!package_id) return 0;
  // Any non-zero value switches the package on.
  return finish(manager().set_enabled(package_id, on != 0, &rt().last_error));
}

int provider_select(void*, const char* package_id, const char* version) {
  if (!package_id || !version) return 0;
  return finish(manager().select_version(package_id, version, &rt().last_error));
}

int provider_set_option(void*, const char* package_id, const char* option_id, const char* value) {
  if (!package_id || !option_id || !value) return 0;
  return finish(manager().set_option(package_id, option_id, value, &rt().last_error));
}

// Does not go through finish(), since it makes no edit that would call for a new pending plan
// here. A null path is passed on as an empty one.
int provider_commit(void*, const char* disc_path) {
  RuntimeMods& r = rt();
  std::string error;
  if (!mod_runtime_commit(disc_path ? fs::path(disc_path) : fs::path(), &error)) {
    // Copied only on failure, for the launcher to fetch through provider_error.
    r.last_error = error;
    return 0;
  }
  r.last_error.clear();
  return 1;
}

// The pointer leads into last_error itself, so it holds only until a later slot changes that
// string; the launcher has to copy the text before its next call.
const char* provider_error(void*) { return rt().last_error.c_str(); }

int provider_feature_count(void*) {
  int count = 0;
  for (const auto& [id, versions] : manager().packages) {
    if (const ModPackage* p = manager().selected_package(id)) count += static_cast<int>(p->features.size());
  }
  return count;
}

// Combines the feature's own texts with those of its package. The links and source always come
// from the package, and so does the author when the feature names none.
int provider_feature_get(void*, int index, BrenmarkLauncherCModFeature* out) {
  const FeatureAt at = feature_at(index);
  if (!out || !at.feature) return 0;
  const ModPackage& p = *at.package;
  const ModFeature& f = *at.feature;
  zero(out);
  copy_text(out->id, f.id);
  copy_text(out->package_id, p.id);
  copy_text(out->package_version, p.version);
  copy_text(out->package_name, p.name);
  copy_text(out->name, f.name);
  copy_text(out->author, f.author.empty() ? p.author : f.author);
  out->author_link_count = copy_links(out->author_links, p.author_links);
  copy_text(out->description, f.description);
  copy_text(out->source_name, p.source_name);
  copy_text(out->source_url, p.source_url);
  copy_text(out->group, f.group);
  // Only the first matching diagnostic of the pending plan fits in the record; the full list is
  // read through provider_diagnostic_count and provider_diagnostic_get.
  for (const ModResolution::Diagnostic& d : rt().pending.diagnostics) {
    if (!involves(d, p.id, f.id)) continue;
    copy_text(out->diagnostic, d.message);
    out->has_diagnostic = 1;
    break;
  }
  out->enabled = manager().feature_enabled(p.id, f.id) ? 1 : 0;
  // Adds onto the 0 that zero() left. provider_feature_option_get filters by the same feature
  // test, so valid indexes run from 0 to this count less one.
  for (const ModOption& o : p.options) out->option_count += o.feature == f.id ? 1 : 0;
  out->hidden = f.hidden ? 1 : 0;
  out->channel = static_cast<int>(f.channel);
  return 1;
}

int provider_feature_option_get(void*, const char* package_id, const char* feature_id, int index,
                                BrenmarkLauncherCModOption* out) {
  const ModPackage* p = selected(package_id);
  if (!p || !feature_id || !out) return 0;
  const ModOption* o = nth(p->options, index, [&](const ModOption& x) { return x.feature == feature_id; });
  if (!o) return 0;
  // The controlling option must exist in this feature before its value is asked for. Values come
  // from feature_option_value here, not package_value, so settings stored per feature are
  // honoured.
  const bool disabled = !o->disabled_by.empty() && option_of(*p, o->feature, o->disabled_by) &&
                        manager().feature_option_value(p->id, feature_id, o->disabled_by) == "true";
  fill_option(out, *o, manager().feature_option_value(p->id, feature_id, o->id), disabled);
  return 1;
}

int provider_feature_choice_get(void*, const char* package_id, const char* feature_id, const char* option_id,
                                int index, BrenmarkLauncherCModChoice* out) {
  const ModPackage* p = selected(package_id);
  if (!p || !feature_id || !option_id) return 0;
  return fill_choice(out, option_of(*p, feature_id, option_id), index);
}

// An unknown feature counts as not legacy, so the edit goes on to the manager's feature-level
// call.
bool is_legacy(const char* package_id, const char* feature_id) {
  const ModFeature* f = manager().selected_feature(package_id, feature_id);
  return f && f->legacy;
}

int provider_feature_enable(void*, const char* package_id, const char* feature_id, int on) {
  if (!package_id || !feature_id) return 0;
  std::string* error = &rt().last_error;
  // A legacy feature is switched through its package's selection, the place the planner reads it
  // from. Writing it under the feature's id would leave the plan unchanged.
  return finish(is_legacy(package_id, feature_id)
                    ? manager().set_enabled(package_id, on != 0, error)
                    : manager().set_feature_enabled(package_id, feature_id, on != 0, error));
}

int provider_feature_set_option(void*, const char* package_id, const char* feature_id, const char* option_id,
                                const char* value) {
  if (!package_id || !feature_id || !option_id || !value) return 0;
  std::string* error = &rt().last_error;
  // Same routing as for enabling: a legacy feature's values are kept per package, others per
  // feature.
  return finish(is_legacy(package_id, feature_id)
                    ? manager().set_option(package_id, option_id, value, error)
                    : manager().set_feature_option(package_id, feature_id, option_id, value, error));
}

int provider_diagnostic_count(void*, const char* package_id, const char* feature_id) {
  // Checked before the loop because involves() takes std::string, which must not be built from a
  // null pointer.
  if (!package_id || !feature_id) return 0;
  int count = 0;
  // involves() adds 0 or 1. The total stays valid for provider_diagnostic_get until the next
  // accepted edit replaces the pending plan.
  for (const ModResolution::Diagnostic& d : rt().pending.diagnostics) count += involves(d, package_id, feature_id);
  return count;
}

int provider_diagnostic_get(void*, const char* package_id, const char* feature_id, int index,
                            BrenmarkLauncherCModDiagnostic* out) {
  if (!package_id || !feature_id || !out) return 0;
  const ModResolution::Diagnostic* d = nth(rt().pending.diagnostics, index, [&](const ModResolution::Diagnostic& x) {
    return involves(x, package_id, feature_id);
  });
  if (!d) return 0;
  // Tells which side of the conflict was asked about, so that the record names the opposite one.
  // For a conflict stored as A against B, asking for A reports B and asking for B reports A.
  const bool own = d->package == package_id && d->feature == feature_id;
  zero(out);
  out->severity = 2;
  copy_text(out->resource, d->resource);
  copy_text(out->message, d->message);
  copy_text(out->other_package, own ? d->other_package : d->package);
  copy_text(out->other_feature, own ? d->other_feature : d->feature);
  return 1;
}

// The path argument is ignored and the slot reports success in every case.
int provider_commit_netplay(void*, const char*) {
  mod_runtime_clear_for_netplay(nullptr);
  rt().last_error.clear();
  return 1;
}

const ModResource* feature_resource(const char* package_id, const char* feature_id, int index) {
  const ModPackage* p = selected(package_id);
  if (!p || !feature_id) return nullptr;
  // Index counts only this feature's resources, with the same test as
  // provider_feature_resource_count.
  return nth(p->resources, index, [&](const ModResource& r) { return r.feature == feature_id; });
}

int provider_feature_resource_count(void*, const char* package_id, const char* feature_id) {
  const ModPackage* p = selected(package_id);
  if (!p || !feature_id) return 0;
  int count = 0;
  for (const ModResource& r : p->resources) count += r.feature == feature_id ? 1 : 0;
  return count;
}

int provider_feature_resource_get(void*, const char* package_id, const char* feature_id, int index,
                                  BrenmarkLauncherCModResource* out) {
  const ModResource* r = feature_resource(package_id, feature_id, index);
  if (!r || !out) return 0;
  const fs::path path = manager().feature_resource_path(package_id, feature_id, r->id);
  bool valid = false;
  if (!path.empty()) {
    std::error_code ec;
    // The error_code overload reports a failed lookup through ec, where the other one would throw
    // towards the launcher's C interface.
    const fs::file_status st = fs::status(path, ec);
    const bool folder = r->format == "folder" || r->format == "directory";
    // The kind must match as well: a folder chosen for a file resource is not valid, nor is a file
    // chosen for a folder one.
    valid = !ec && (folder ? fs::is_directory(st) : fs::is_regular_file(st));
  }
  zero(out);
  copy_text(out->id, r->id);
  copy_text(out->label, r->label);
  copy_text(out->description, r->description);
  copy_text(out->path, path.string());
  // Three states from two facts: no path, a valid path, and a path that failed the test above,
  // which includes one of the wrong kind.
  copy_text(out->status, path.empty() ? "Not selected" : valid ? "Selected" : "Selected path is missing");
  copy_text(out->file_description, r->file_description);
  copy_text(out->file_patterns, r->file_patterns);
  out->required = r->required ? 1 : 0;
  out->valid = valid ? 1 : 0;
  copy_text(out->format, r->format);
  return 1;
}

// Does not look at the file system here; provider_feature_resource_get checks the path anew on
// every read.
int provider_feature_resource_set_path(void*, const char* package_id, const char* feature_id,
                                       const char* resource_id, const char* path) {
  if (!package_id || !feature_id || !resource_id || !path) return 0;
  return finish(manager().set_feature_resource_path(package_id, feature_id, resource_id, fs::path(path),
                                                    &rt().last_error));
}

// Filled by position, so entries must follow the struct's order. Several slots share a signature,
// provider_remove and provider_select for one, and swapping those would still compile. Null marks
// slots that are not provided. The functions ignore their first argument, as their state lives in
// the one mod runtime.
constexpr BrenmarkLauncherCModProvider kProvider = {
    nullptr,
    provider_package_count,
    provider_package_get,
    provider_option_get,
    provider_choice_get,
    provider_version_count,
    provider_version_get,
    provider_install,
    provider_remove,
    provider_enable,
    provider_select,
    provider_set_option,
    provider_commit,
    provider_error,
    provider_feature_count,
    provider_feature_get,
    provider_feature_option_get,
    provider_feature_choice_get,
    provider_feature_enable,
    provider_feature_set_option,
    provider_diagnostic_count,
    provider_diagnostic_get,
    nullptr,
    nullptr,
    provider_commit_netplay,
    provider_feature_resource_count,
    provider_feature_resource_get,
    provider_feature_resource_set_path,
    nullptr,
    nullptr,
};

}  // namespace

// The table is a constant with static storage, so the pointer stays valid for the whole run and
// the caller does not free it.
const BrenmarkLauncherCModProvider* mod_runtime_launcher_provider() { return &kProvider; }

}  // namespace PSXBrenmarkV4
