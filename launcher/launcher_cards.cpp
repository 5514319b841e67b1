#include "launcher/launcher_cards.h"

extern "C" {

// Least form until the password writer lands with its seed and multiplier.
unsigned char lm_password_check_byte(const unsigned char digits[12]) {
  unsigned char v = 0;
  for (int i = 0; i < 12; ++i) v = static_cast<unsigned char>(v ^ digits[i]);
  return v;
}

}  // extern "C"
