#pragma once

#include "core/sqlite/records_file.h"

// What the database window needs of the window that shows the test being
// worked on (the main window): the test on screen as a record, showing a
// stored one, New, and the clock. The database window knows nothing else of
// that window.
class WaterTestScreen {
public:
    virtual ~WaterTestScreen() = default;

    // The test on screen: every field but Name (the database window's name
    // box holds that); an empty control gives the empty text.
    virtual records::WaterTest testOnScreen() const = 0;

    // Puts a stored test's fields on screen, Name aside; a field with no
    // value leaves its control as it is.
    virtual void showTest(const records::WaterTest& test) = 0;

    // New: empties the test on screen and starts the clock.
    virtual void newTest() = 0;

    // Stops the clock: the date line keeps what it shows until New.
    virtual void stopClock() = 0;

    // Shows the screen again (the database window's CLOSE).
    virtual void showScreen() = 0;
};
