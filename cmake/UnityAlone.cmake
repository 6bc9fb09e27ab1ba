# Test sources compiled as units of their own when MV_UNITY batches the rest: a file that defines, in
# its anonymous namespace, a name another source of its program defines as well (fixtures, constants,
# typing helpers), when renaming it will not do. A new clash shows as a redefinition in a
# *_unity_N.cpp batch: rename the private name (none is listed now), or list the file here.
set(MV_UNITY_ALONE)
