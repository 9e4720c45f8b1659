// The shared library is made of the internal library's objects alone.
