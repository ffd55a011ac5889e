// Internal controls of the resampler.
#ifndef PXV_PROCESSING_RESAMPLE_H
#define PXV_PROCESSING_RESAMPLE_H

// Selects the portable kernels even where the processor offers faster ones;
// the results are the same, and the tests check both forms on one machine.
void QZForcePortableResampleKernels(bool force);

#endif
