// The engine lock: the one lock of the engine. It guards the sound request ring, the sound
// objects' playback state and the running/ended bytes of the sound and frame threads. It lives
// for the whole process, so there is nothing to create or delete.
#pragma once

void EnterEngineLock();
void LeaveEngineLock();
