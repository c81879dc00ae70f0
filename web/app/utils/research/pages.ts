/** How many messages or research events one page of a thread's history asks for. */
export const researchMessagePageSize = 100
export const researchEventPageSize = 100
