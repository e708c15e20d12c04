// Stand-in until message text and fonts land: no text buffer, no fonts, no glyph canvases.
#include "host/standins.h"

void CreateMessageTextBuffer() {}
void BuildFontCatalogue() {}
void ReleaseGlyphCanvases() { StandinLog("ReleaseGlyphCanvases"); }
