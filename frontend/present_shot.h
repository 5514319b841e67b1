/* The screenshot mailbox: a path requested from any thread, taken by the
 * present path that shows the next frame, completion published as a
 * sequence number and a success flag the requester polls. */
#ifndef PSX_FRONTEND_PRESENT_SHOT_H
#define PSX_FRONTEND_PRESENT_SHOT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Room for a requested path and its NUL; longer paths are refused. */
#define PRESENT_SHOT_PATH_MAX 512

/* Queues a screenshot of the next present (a later request replaces a
 * pending one); 0 for a null, empty or too long path or a headless run. */
int present_shot_request(const char* path);
/* A present path takes the pending path (at most size - 1 characters);
 * 1 when there was one. */
int present_shot_take(char* buffer, int size);
/* The taken request completed: 1 written, 0 failed (the result is stored
 * before the sequence number moves). */
void present_shot_done(int ok);
/* Completed attempts so far, and the result of the last one. */
unsigned present_shot_seq(void);
unsigned present_shot_ok(void);

#ifdef __cplusplus
}
#endif

#endif
