// The administrator's sweep: uninstalls every marked program found on this computer.
#pragma once

// The sweep button's action.
void oneGoneNow();
