// The shared object is assembled from the subsystem libraries linked whole;
// this unit only gives the target a source of its own.
