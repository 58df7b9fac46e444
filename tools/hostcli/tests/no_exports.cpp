// A shared library that offers none of the native component exports.
extern "C" int NotAComponent() { return 1; }
