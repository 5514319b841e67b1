/* XA from a guest: Setmode 0xC8, Setfilter, ReadS over an interleaved XA
 * file until its end-of-file interrupt (data sectors still answer INT1),
 * Pause; then Setmode 0x04 and Play near the end of the audio track, with
 * its position reports, until INT4. */
#include "cdrom_guest.h"

#define FIRST_WORDS ((volatile uint32_t*)0x80120000)

int main(void) {
  GUEST_I_MASK = 0;
  GUEST_I_STAT = 0;
  cd_param(0xC8);
  cd_command(0x0E);
  cd_wait_ack();
  cd_param(0x01);
  cd_param(0x01);
  cd_command(0x0D); /* Setfilter file 1, channel 1 */
  cd_wait_ack();
  cd_param(0x00);
  cd_param(0x02);
  cd_param(0x00);
  cd_command(0x02);
  cd_wait_ack();
  cd_command(0x1B); /* ReadS */
  cd_wait_ack();
  uint32_t data = 0;
  for (;;) {
    uint32_t t = cd_wait();
    if (t == 1) {
      volatile uint8_t* w = (volatile uint8_t*)&FIRST_WORDS[data++];
      cd_read_sector(w, 4);
    }
    cd_ack();
    if (t == 4) break;
  }
  cd_command(0x09);
  cd_wait_ack();
  cd_wait_ack();

  cd_param(0x04);
  cd_command(0x0E); /* Setmode: reports */
  cd_wait_ack();
  cd_param(0x00);
  cd_param(0x02);
  cd_param(0x48);
  cd_command(0x02); /* Setloc 00:02:48: LBA 48, 8 sectors before the end */
  cd_wait_ack();
  cd_command(0x03); /* Play */
  cd_wait_ack();
  while (cd_wait_ack() != 4) {
  }
  GUEST_RESULT[1] = data;
  return 0;
}
