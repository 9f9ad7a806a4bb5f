// The sound service through Qt Multimedia: the WAV images played from
// memory, once (returning at once or when the sound has ended), looped,
// or stopped. With no audio output every call stays silent.
#pragma once

// Installs the Qt sound backend (the application object must exist). 1
// when an audio output exists, 0 when sounds stay silent (the backend is
// installed either way, so nothing is played by anyone else).
int start_qt_sound();
// Stops any sound and restores the recorder.
void stop_qt_sound();
