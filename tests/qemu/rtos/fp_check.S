/*
 * Floating-point register checks for the context-switch tests. Each routine
 * loads a pattern (base, base + 1, ...) into floating-point registers, lets
 * the task be switched out, and counts the registers that came back
 * changed. S16 to S31 belong to the caller, so they are saved around each
 * routine.
 */
    .syntax unified
    .thumb
    .text

/* uint32_t fp_fill_spin_check(uint32_t base, uint32_t loops)
 * S0 to S31, across `loops` turns of an empty loop during which the tick
 * may preempt the task. */
    .global fp_fill_spin_check
    .type fp_fill_spin_check, %function
    .thumb_func
fp_fill_spin_check:
    push {r4, lr}
    vpush {s16-s31}
    mov r2, r0
    .irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
    vmov s\n, r2
    adds r2, r2, #1
    .endr
1:  subs r1, r1, #1
    bne 1b
    mov r2, r0
    movs r3, #0
    .irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
    vmov r4, s\n
    cmp r4, r2
    it ne
    addne r3, r3, #1
    adds r2, r2, #1
    .endr
    mov r0, r3
    vpop {s16-s31}
    pop {r4, pc}
    .size fp_fill_spin_check, . - fp_fill_spin_check

/* uint32_t fp_fill_delay_check(uint32_t base, uint32_t rounds)
 * S16 to S31, across `rounds` calls of vTaskDelay(1): voluntary switches,
 * which preserve the callee-saved registers only. */
    .global fp_fill_delay_check
    .type fp_fill_delay_check, %function
    .thumb_func
fp_fill_delay_check:
    push {r4, r5, r6, lr}
    vpush {s16-s31}
    mov r5, r0
    mov r6, r1
    mov r2, r5
    .irp n, 16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
    vmov s\n, r2
    adds r2, r2, #1
    .endr
2:  movs r0, #1
    bl vTaskDelay
    subs r6, r6, #1
    bne 2b
    mov r2, r5
    movs r3, #0
    .irp n, 16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
    vmov r4, s\n
    cmp r4, r2
    it ne
    addne r3, r3, #1
    adds r2, r2, #1
    .endr
    mov r0, r3
    vpop {s16-s31}
    pop {r4, r5, r6, pc}
    .size fp_fill_delay_check, . - fp_fill_delay_check
