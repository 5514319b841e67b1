/* MDEC motion decoder (0x1F801820 command/data, 0x1F801824 control/status). */
#ifndef PSX_DEVICES_MDEC_H
#define PSX_DEVICES_MDEC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t mdec_read(uint32_t address);
void mdec_write(uint32_t address, uint32_t value);

#ifdef __cplusplus
}
#endif

#endif
