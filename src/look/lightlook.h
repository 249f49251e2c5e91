#pragma once

class QApplication;

// Gives the whole application the light look of the workbench: the Fusion
// style with a palette made from the theme colours, and the shared font
// chain, and the wheel rule of the form controls (look/wheelguard.h). The
// window stays light whatever theme the desktop uses. Call once, before the
// first window is made.
void applyLightLook(QApplication& application);
