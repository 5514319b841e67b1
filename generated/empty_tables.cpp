// Generated-code unit of a build without translated code: the BIOS backend
// registry and the game dispatch table are empty.
