// Disc image fixtures made by scripts/make_disc_fixtures.py: an xorriso
// volume in raw sectors with valid EDC/ECC, hand-written cue sheets, CHDs
// made and verified by chdman and their extractcd output. Made once per
// build tree (under a lock, so parallel tests share one run) and remade when
// the scripts change.
#ifndef PSX_TESTS_CDROM_DISC_FIXTURES_H
#define PSX_TESTS_CDROM_DISC_FIXTURES_H

#include <cstdint>
#include <string>
#include <vector>

namespace disc_fixtures {

// Layout of the fixture discs (see the script).
inline constexpr uint32_t kIsoSectors = 480;       // vol.iso
inline constexpr uint32_t kMode2Sectors = 490;     // mode2.bin: 480 Form 1 + 10 Form 2
inline constexpr uint32_t kMode1Sectors = 120;     // mode1.bin
inline constexpr uint32_t kAudioSectors = 300;     // audio.bin
inline constexpr uint32_t kMode1FirstLba = 970;    // mode1.bin's place on mixed.cue's disc
inline constexpr uint32_t kXaSectors = 16;         // xa.bin (layout in xa_fixture.py)
inline constexpr uint32_t kXaAudioSectors = 40;    // xa_audio.bin, track 2 of xa.cue

// The folder; fails the calling test (fatally) when the fixtures cannot be made.
const std::string& dir();
std::string path(const std::string& name);
std::vector<uint8_t> read(const std::string& name);

// What the drive hands the guest of sector `lba` of mode2.bin under a
// Setmode: its 2,048 user bytes, or with bit 0x20 the 2,340 after the sync.
std::vector<uint8_t> mode2_sector(uint32_t lba, uint8_t mode);

// A copy of a fixture in `folder` under `name`, optionally changed.
std::string copy_to(const std::string& fixture, const std::string& folder, const std::string& name);

}  // namespace disc_fixtures

#endif
