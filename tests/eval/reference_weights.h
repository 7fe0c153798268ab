// The hand-set evaluation weights the term tests were worked out with (see the .cpp file).
#pragma once

#include "eval/eval.h"
#include "eval/weights.h"

extern const EvalWeights reference_weights;

// Installs reference_weights (and the psq table built from them) while it lives.
class ReferenceWeights {
public:
    ReferenceWeights();
    ~ReferenceWeights();
    ReferenceWeights(const ReferenceWeights&) = delete;
    ReferenceWeights& operator=(const ReferenceWeights&) = delete;

private:
    EvalWeights saved_;
};
