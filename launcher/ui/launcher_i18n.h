/* The launcher's text-translation hook and the name of its drawing
 * back-end. This build ships English only: texts come back unchanged. */
#ifndef PSX_LAUNCHER_UI_LAUNCHER_I18N_H
#define PSX_LAUNCHER_UI_LAUNCHER_I18N_H

#ifdef __cplusplus
extern "C" {
#endif

const char* launcher_i18n_language(void);            /* "en" */
const char* launcher_i18n_text(const char* text);    /* text, "" for null */
const char* launcher_backend_name(void);             /* "Dear ImGui" */

#ifdef __cplusplus
}
#endif

#endif
