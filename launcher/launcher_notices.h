/* Notices for the launcher window: what the player must read (a warning
 * whose desktop box could not be shown, a remembered file that is gone)
 * waits here, posted before the window opens or while it is up, and the
 * window shows them one at a time, oldest first. The queue empties when the
 * window closes. Any thread. */
#ifndef PSX_LAUNCHER_LAUNCHER_NOTICES_H
#define PSX_LAUNCHER_LAUNCHER_NOTICES_H

#ifdef __cplusplus
extern "C" {
#endif

/* At most this many wait; later ones are dropped (their stderr lines
 * stand). */
#define LAUNCHER_NOTICES_MAX 8

/* Queues a notice: a caption and its text (null reads as ""). */
void launcher_notice_post(const char* caption, const char* text);
/* The "caption: text" line on stderr and, unless headless, a warning box;
 * a box the desktop cannot show becomes a notice of the window instead. */
void launcher_notice_warn(const char* caption, const char* text, int headless);

/* The oldest notice: 1 with its caption and text (valid until it is
 * dismissed or the queue is cleared), 0 when none waits. */
int launcher_notice_front(const char** caption, const char** text);
/* The oldest notice read: it goes. */
void launcher_notice_dismiss(void);
/* Every notice goes (the window closed). */
void launcher_notices_clear(void);

#ifdef __cplusplus
}
#endif

#endif
