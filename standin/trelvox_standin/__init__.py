"""Pure-Python stand-in for the .NET bridge and the Trelvox suite.

The subpackages are laid out like the .NET namespaces they stand in for
(System, Trelvox, ...). Under the `clr` stand-in they are imported by their
.NET names, once an assembly declaring them is loaded (see bridge).
"""
