/* The C test plugin: "test.c-plugin" of package "test.pkg", feature "feat". */
#ifndef TESTS_MODS_MOD_TEST_PLUGIN_H
#define TESTS_MODS_MOD_TEST_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What its activation read: option "speed" and resource "data". */
extern char g_test_plugin_option[32];
extern char g_test_plugin_resource[256];
extern int g_test_plugin_activations;
extern int g_test_plugin_entries;

/* Registers the activation function and the entry callback at address. */
int mod_test_plugin_register(uint32_t entry_address);

#ifdef __cplusplus
}
#endif

#endif
