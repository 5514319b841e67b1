/* The drive's basic commands from a guest: status, mode, a 16-sector ReadN
 * through the data register, Pause, GetID, GetTN, GetTD, SeekL, GetlocL and
 * a command queued under an unacknowledged interrupt. */
#include "cdrom_guest.h"

#define SECTORS ((volatile uint8_t*)0x80120000)

int main(void) {
  GUEST_I_MASK = 0;
  GUEST_I_STAT = 0;
  CD[0] = 1;
  CD[2] = 0x1F; /* enable every interrupt type */
  CD[0] = 0;

  cd_command(0x01); /* Getstat */
  cd_wait_ack();
  cd_param(0x80);
  cd_command(0x0E); /* Setmode: double speed */
  cd_wait_ack();
  cd_param(0x00);
  cd_param(0x02);
  cd_param(0x16);
  cd_command(0x02); /* Setloc 00:02:16 */
  cd_wait_ack();
  cd_command(0x06); /* ReadN */
  cd_wait_ack();
  for (uint32_t i = 0; i < 16; ++i) {
    cd_wait();
    cd_read_sector(SECTORS + i * 2048, 2048);
    cd_ack();
  }
  cd_command(0x09); /* Pause */
  cd_wait_ack();
  cd_wait_ack();
  cd_command(0x1A); /* GetID */
  cd_wait_ack();
  cd_wait_ack();
  cd_command(0x13); /* GetTN */
  cd_wait_ack();
  cd_param(0x02);
  cd_command(0x14); /* GetTD 2 */
  cd_wait_ack();
  cd_param(0x00);
  cd_param(0x02);
  cd_param(0x40);
  cd_command(0x02); /* Setloc 00:02:40 */
  cd_wait_ack();
  cd_command(0x15); /* SeekL */
  cd_wait_ack();
  cd_wait_ack();
  cd_command(0x10); /* GetlocL */
  cd_wait_ack();
  cd_command(0x01); /* Getstat, then GetTN queued under its interrupt */
  cd_command(0x13);
  GUEST_RESULT[1] = CD[0];
  cd_wait_ack();
  cd_wait_ack();
  return 0;
}
