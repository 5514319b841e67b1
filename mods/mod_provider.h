/* The launcher's view of mods: one static table of callbacks over the mod
 * runtime's catalog and pending plan, and the fixed-size records they fill.
 * Plain C. Callbacks take user_data first and ignore it; they return 1 done
 * or 0 (bad argument, index out of range, refused edit), or a count; a
 * record is zero-filled before it is filled, texts are cut to the array size
 * minus one and always NUL-terminated. Main thread only. */
#ifndef PSX_MODS_MOD_PROVIDER_H
#define PSX_MODS_MOD_PROVIDER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct BrenmarkLauncherCModAuthorLink {
  char name[64];
  char url[256];
} BrenmarkLauncherCModAuthorLink;

/* The selected package of one id. */
typedef struct BrenmarkLauncherCModPackage {
  char id[96];
  char version[32];
  char name[128];
  char author[96];
  BrenmarkLauncherCModAuthorLink author_links[8];
  int author_link_count;
  char description[512];
  char license[64];
  char source_name[128];
  char source_url[256];
  char diagnostic[256]; /* always empty from this provider */
  int enabled;          /* a feature is on */
  int option_count;
  int removable; /* off and installed */
  int has_diagnostic;
} BrenmarkLauncherCModPackage;

typedef struct BrenmarkLauncherCModVersion {
  char version[32];
  int selected;
  int removable;
} BrenmarkLauncherCModVersion;

typedef struct BrenmarkLauncherCModOption {
  char id[96];
  char label[128];
  char description[512];
  char group[96];
  char value[128];
  char default_value[128];
  int kind; /* 0 boolean, 1 choice, 2 integer (3 free text: never from here) */
  int64_t min;
  int64_t max;
  int64_t step;
  int choice_count;
  int disabled; /* its disabled_by option reads "true" */
} BrenmarkLauncherCModOption;

typedef struct BrenmarkLauncherCModChoice {
  char value[128];
  char label[128];
} BrenmarkLauncherCModChoice;

typedef struct BrenmarkLauncherCModFeature {
  char id[96];
  char package_id[96];
  char package_version[32];
  char package_name[128];
  char name[128];
  char author[96]; /* the package's when the feature names none */
  BrenmarkLauncherCModAuthorLink author_links[8];
  int author_link_count;
  char description[512];
  char source_name[128];
  char source_url[256];
  char group[96];
  char diagnostic[256]; /* the first of the pending plan that involves it */
  int enabled;
  int option_count;
  int has_diagnostic;
  int reserved;
  int hidden;
  int channel; /* 0 stable, 1 experimental, 2 developer */
} BrenmarkLauncherCModFeature;

/* A diagnostic of the pending plan seen from one feature. */
typedef struct BrenmarkLauncherCModDiagnostic {
  int severity; /* 2: error */
  char resource[192];
  char message[512];
  char other_package[96];
  char other_feature[96];
} BrenmarkLauncherCModDiagnostic;

typedef struct BrenmarkLauncherCModResource {
  char id[96];
  char label[128];
  char description[512];
  char path[1024];
  char status[256]; /* "Not selected", "Selected", "Selected path is missing" */
  char file_description[128];
  char file_patterns[128];
  int required;
  int valid;
  char format[64];
} BrenmarkLauncherCModResource;

typedef struct BrenmarkLauncherCModProvider {
  void* user_data;
  int (*package_count)(void* user_data);
  int (*package_get)(void* user_data, int index, BrenmarkLauncherCModPackage* out);
  int (*option_get)(void* user_data, const char* package_id, int index, BrenmarkLauncherCModOption* out);
  int (*choice_get)(void* user_data, const char* package_id, const char* option_id, int index,
                    BrenmarkLauncherCModChoice* out);
  int (*version_count)(void* user_data, const char* package_id);
  int (*version_get)(void* user_data, const char* package_id, int index, BrenmarkLauncherCModVersion* out);
  int (*install)(void* user_data, const char* archive_path);
  int (*remove)(void* user_data, const char* package_id, const char* version);
  int (*enable)(void* user_data, const char* package_id, int on);
  int (*select)(void* user_data, const char* package_id, const char* version);
  int (*set_option)(void* user_data, const char* package_id, const char* option_id, const char* value);
  int (*commit)(void* user_data, const char* disc_path);
  const char* (*error)(void* user_data);
  int (*feature_count)(void* user_data);
  int (*feature_get)(void* user_data, int index, BrenmarkLauncherCModFeature* out);
  int (*feature_option_get)(void* user_data, const char* package_id, const char* feature_id, int index,
                            BrenmarkLauncherCModOption* out);
  int (*feature_choice_get)(void* user_data, const char* package_id, const char* feature_id, const char* option_id,
                            int index, BrenmarkLauncherCModChoice* out);
  int (*feature_enable)(void* user_data, const char* package_id, const char* feature_id, int on);
  int (*feature_set_option)(void* user_data, const char* package_id, const char* feature_id, const char* option_id,
                            const char* value);
  int (*diagnostic_count)(void* user_data, const char* package_id, const char* feature_id);
  int (*diagnostic_get)(void* user_data, const char* package_id, const char* feature_id, int index,
                        BrenmarkLauncherCModDiagnostic* out);
  const char* file_extension; /* null: the launcher's own default */
  const char* file_filter;
  int (*commit_netplay)(void* user_data, const char* ignored);
  int (*feature_resource_count)(void* user_data, const char* package_id, const char* feature_id);
  int (*feature_resource_get)(void* user_data, const char* package_id, const char* feature_id, int index,
                              BrenmarkLauncherCModResource* out);
  int (*feature_resource_set_path)(void* user_data, const char* package_id, const char* feature_id,
                                   const char* resource_id, const char* path);
  int (*load_failure_count)(void* user_data); /* null here */
  int (*load_failure_get)(void* user_data, int index, BrenmarkLauncherCModDiagnostic* out);
} BrenmarkLauncherCModProvider;

#ifdef __cplusplus
}
#endif

#endif
