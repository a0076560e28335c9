// A file of a project that uses Quillet and includes one of its own files,
// QUILLET_PRIVATE_HEADER, which it must not find.
#include QUILLET_PRIVATE_HEADER
