/* A plugin written against the C interface alone, as outside plugin code
 * would be: at activation it reads an option of its package and the path of
 * its own resource; its function-entry callback writes them into guest
 * memory at a0 (the option's decimal value as a word, then the path). */
#include "mod_test_plugin.h"

#include <stdlib.h>
#include <string.h>

#include "psx_mod_plugin.h"

char g_test_plugin_option[32];
char g_test_plugin_resource[256];
int g_test_plugin_activations;
int g_test_plugin_entries;

static void test_plugin_activate(void) {
  ++g_test_plugin_activations;
  psx_mod_option_value("test.pkg", "feat", "speed", g_test_plugin_option, sizeof g_test_plugin_option);
  psx_mod_current_resource_path("data", g_test_plugin_resource, sizeof g_test_plugin_resource);
}

static void test_plugin_entry(CPUState* cpu, uint32_t address) {
  uint32_t a0 = cpu->gpr[4];
  size_t i;
  (void)address;
  ++g_test_plugin_entries;
  psx_mod_write_word(a0, (uint32_t)strtoul(g_test_plugin_option, NULL, 10));
  for (i = 0; i <= strlen(g_test_plugin_resource); ++i) {
    psx_mod_write_byte(a0 + 4 + (uint32_t)i, (uint8_t)g_test_plugin_resource[i]);
  }
}

int mod_test_plugin_register(uint32_t entry_address) {
  return psx_mod_register_activation_plugin("test.c-plugin", test_plugin_activate) &&
         psx_mod_register_function_entry_plugin("test.c-plugin", entry_address, test_plugin_entry);
}
