// A library with no functions at all: under the name of a system library it plays one that
// is present but broken.
