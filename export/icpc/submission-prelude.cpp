// Judged on the standard streams: the solution below re-binds them to vorna.in and vorna.out,
// and with this macro those re-bindings keep the streams as they are.
#include <cstdio>
#define freopen(name, mode, stream) (stream)
