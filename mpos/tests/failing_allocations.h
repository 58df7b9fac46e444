// Allocations that fail on demand, counted from the moment the kit has
// answered, for tests of what an operation the kit approved survives. The
// program that links failing_allocations.cpp has its own malloc, realloc
// and calloc in place of the C library's for the whole process (the
// driver's, Qt's and operator new go through them); on the thread that
// armed them they fail the chosen allocation after the kit stand-in's
// answer (the stand-in calls the program's PexoAnswered then: the program
// must export its symbols), and with andAfter every later one too.
#pragma once

namespace failing_allocations {

// failAt: 1 for the first allocation after the kit's next answer.
void Arm(long failAt, bool andAfter);
// Ends the failures; whether an allocation was made to fail since Arm.
bool Disarm();

}  // namespace failing_allocations
