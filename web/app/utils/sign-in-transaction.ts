import { signInTransaction } from '../../shell/credentials'

export interface SignInTransaction {
  flowId: string
  returnTo: string
  createdAt: number
  serviceProfileId?: string
}

export const signInTransactionLifetimeMs = 600_000

export async function readSignInTransaction(): Promise<SignInTransaction | null> {
  const text = await signInTransaction.read().catch(() => null)
  if (!text) return null
  try {
    const parsed = JSON.parse(text) as SignInTransaction
    return typeof parsed?.flowId === 'string' && typeof parsed.createdAt === 'number' ? parsed : null
  } catch {
    return null
  }
}

export function writeSignInTransaction(transaction: SignInTransaction): Promise<void> {
  return signInTransaction.write(JSON.stringify(transaction))
}

export function deleteSignInTransaction(): Promise<void> {
  return signInTransaction.delete().catch(() => {})
}
