#pragma once
// The window speaks the desktop's language: its texts as given are Chinese,
// and an English translation is loaded on every other desktop.

// Call once the toolkit's application object exists, before the window
// is built.
void InstallTranslation();
