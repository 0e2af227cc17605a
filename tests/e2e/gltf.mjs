// The Khronos glTF validator on a model's bytes: its report, or the
// validator's own failure as an error.
import validator from 'gltf-validator';

export async function validateGltf(bytes) {
  return validator.validateBytes(new Uint8Array(bytes), { maxIssues: 20 });
}
