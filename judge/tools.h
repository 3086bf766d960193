// The test set's making, through the runners: the validator on the reject set, gen, and the
// validator on every test.
#ifndef VORNA_TOOLS_H
#define VORNA_TOOLS_H

#include <vector>

#include "options.h"
#include "testset.h"

// Stops unless the validator rejects every file of the reject set as it must, gen writes its
// tests and the validator accepts every test; returns the tests.
std::vector<Test> makeTests(const Options& o);

#endif
