/*
 * Folds the code generation settings into one 32-bit value by feeding them, byte by byte and in a
 * fixed sequence, through a running hash state. Lists are copied and sorted first, so the order of
 * addresses in the configuration does not matter, and most groups carry a name and a count that
 * mark where they begin and how long they are. The result depends on every step: changing a name,
 * a field's place, a sort or the starting state changes the hash for unchanged settings, and with
 * it the cache folder.
 */
#include "config/overlay_hash.h"

#include <algorithm>
#include <tuple>
#include <vector>

namespace PSXBrenmarkV4 {
namespace {

// FNV-1a steps over a byte stream that starts from a state of its own.
class ConfigHash {
 public:
  // The product wraps modulo 2^32, which unsigned arithmetic guarantees.
  void mix_byte(uint8_t b) { state_ = (state_ ^ b) * 16777619u; }
  void mix_word(uint32_t v) {
    // Lowest byte first by shifting, so the host's byte order has no influence: 0x80010000 is
    // mixed as 00 00 01 80.
    for (int i = 0; i < 4; ++i) mix_byte(static_cast<uint8_t>(v >> (8 * i)));
  }
  void mix_word(int32_t v) { mix_word(static_cast<uint32_t>(v)); }
  // A flag takes four bytes like any other word, not one.
  void mix_word(bool v) { mix_word(v ? 1u : 0u); }
  void mix_name(const char* name) {
    for (const char* p = name; *p; ++p) mix_byte(static_cast<uint8_t>(*p));
    // The closing zero separates the name from what follows, so "cull_slti" cannot run into the
    // bytes after it.
    mix_byte(0);
  }
  // A set of addresses: sorted, repeats dropped, counted.
  void words(const char* name, std::vector<uint32_t> values) {
    mix_name(name);
    std::sort(values.begin(), values.end());
    // unique drops only neighbouring repeats, hence the sort before it: {8, 4, 8} is mixed as
    // count 2, then 4 and 8.
    values.erase(std::unique(values.begin(), values.end()), values.end());
    mix_word(static_cast<uint32_t>(values.size()));
    for (uint32_t v : values) mix_word(v);
  }
  // A list of records in the given order, each mixed by `fields`.
  template <typename T, typename Less, typename Fields>
  void records(const char* name, std::vector<T> list, Less less, Fields fields) {
    mix_name(name);
    // Records that compare equal keep their configured order, so for them that order still reaches
    // the hash. Unlike in words, repeats stay and are counted.
    std::stable_sort(list.begin(), list.end(), less);
    mix_word(static_cast<uint32_t>(list.size()));
    for (const T& item : list) fields(item);
  }
  uint32_t value() const { return state_; }

 private:
  uint32_t state_ = 0x8FA669A6u;
};

}  // namespace

uint32_t overlay_codegen_config_hash(const GameConfig& c) {
  ConfigHash h;
  h.words("sprite_tag_funcs", c.sprite_tag_funcs);
  h.words("mod_function_entry_funcs", c.mod_function_entry_funcs);
  h.words("cull_bias", c.bias_sites);
  h.words("cull_range", c.range_sites);
  h.words("cull_a1", c.a1_sites);
  h.words("cull_screen_x", c.screen_x_sites);
  h.words("cull_slti", c.slti_sites);
  h.words("cull_slti_lower", c.slti_lower_sites);
  h.words("cull_bltz", c.bltz_sites);
  h.words("cull_negsub", c.negsub_sites);
  h.words("cull_vxrange", c.vxrange_sites);
  h.words("cull_depth", c.depth_sites);
  h.words("cull_plane_nx", c.plane_nx_sites);
  h.words("cull_xclip_load", c.xclip_load_sites);
  h.words("cull_nclip_keep", c.nclip_keep_sites);
  h.words("cull_nclip_exact", c.nclip_exact_sites);
  h.words("cull_branch_keep", c.branch_keep_sites);
  h.words("cull_w_imms", c.screen_w_imms);
  h.words("cull_h_imms", c.screen_h_imms);
  h.words("backdrop_x", c.backdrop_x_sites);
  h.words("backdrop_unsquash", c.backdrop_unsquash_funcs);

  h.mix_name("flags");
  h.mix_word(c.auto_screen_x);
  h.mix_word(c.auto_backdrop);
  h.mix_word(c.init_func);
  h.mix_word(c.guard_pixels);
  h.mix_word(c.activation_guard_pixels);

  const auto by_site = [](const auto& a, const auto& b) {
    return std::tie(a.address, a.expected) < std::tie(b.address, b.expected);
  };
  h.records("signed_x_bounds", c.signed_x_bound_sites, by_site, [&](const WidescreenSignedBoundSite& s) {
    h.mix_word(s.address);
    h.mix_word(s.expected);
  });
  h.records(
      "cull_keep", c.cull_keep_sites,
      [](const WidescreenCullKeepSite& a, const WidescreenCullKeepSite& b) {
        return std::make_tuple(a.address, a.expected, static_cast<uint32_t>(a.result)) <
               std::make_tuple(b.address, b.expected, static_cast<uint32_t>(b.result));
      },
      [&](const WidescreenCullKeepSite& s) {
        h.mix_word(s.address);
        h.mix_word(s.expected);
        h.mix_word(s.result);
      });
  h.records("cull_angle", c.cull_angle_sites, by_site, [&](const WidescreenAngleSite& s) {
    h.mix_word(s.address);
    h.mix_word(s.expected);
  });
  // by_site looks at address and expected only; two cones equal in both but different in another
  // field are mixed in the order they were given.
  h.records("aspect_cone", c.aspect_cone_sites, by_site, [&](const WidescreenAspectConeSite& s) {
    h.mix_word(s.address);
    h.mix_word(s.expected);
    h.mix_word(s.cosine_threshold);
    h.mix_word(s.object_reg);
    h.mix_word(s.x_reg);
    h.mix_word(s.z_reg);
    h.mix_word(s.y_reg);
    h.mix_word(s.queue_guard);
  });
  // These values follow the cone records without a name of their own, so only their position tells
  // them apart.
  h.mix_word(c.forward_addr);
  h.mix_word(c.object_type_offset);
  h.mix_word(c.object_reg);
  h.mix_word(c.x_reg);
  h.mix_word(c.z_reg);
  h.mix_word(c.y_reg);
  h.mix_word(c.hysteresis_pixels);
  h.mix_word(c.queue_reserve);
  // Mixed in index order, unsorted and without a count: swapping two queues changes the hash.
  for (uint32_t v : c.queue_count_addrs) h.mix_word(v);
  for (int32_t v : c.queue_capacities) h.mix_word(v);
  for (uint32_t v : c.queue_type_masks) h.mix_word(v);

  h.records(
      "instruction_patches", c.patches,
      [](const RecompilerPatch& a, const RecompilerPatch& b) {
        // The mask drops the top three address bits, so 0x80010000, 0xA0010000 and 0x00010000 all
        // count as 0x00010000. Sorting and mixing must use the same mask, or one patch written in
        // two forms could hash differently.
        return std::make_tuple(a.address & 0x1FFFFFFFu, a.expected, a.replacement) <
               std::make_tuple(b.address & 0x1FFFFFFFu, b.expected, b.replacement);
      },
      [&](const RecompilerPatch& p) {
        h.mix_word(p.address & 0x1FFFFFFFu);
        h.mix_word(p.expected);
        h.mix_word(p.replacement);
      });

  h.mix_name("load_charge_batch");
  h.mix_word(c.load_charge_batch);
  std::vector<uint32_t> batch = c.load_charge_batch_funcs;
  // Sorted but not stripped of repeats, so naming a function twice gives another hash than naming
  // it once, unlike the lists that go through words.
  std::sort(batch.begin(), batch.end());
  h.mix_word(static_cast<uint32_t>(batch.size()));
  for (uint32_t v : batch) h.mix_word(v);
  return h.value();
}

}  // namespace PSXBrenmarkV4
